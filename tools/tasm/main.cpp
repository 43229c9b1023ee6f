// Placeholder until the tasm tool exists.
int main() { return 0; }
