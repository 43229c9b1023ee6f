// Placeholder until the tarnc tool exists.
int main() { return 0; }
