// Placeholder: the start-up code replaces this.
int tarnx(int, char *[]) { return 0; }
