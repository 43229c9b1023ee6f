// tarnx entry point: everything happens in tarnx() (imain.cpp).
int tarnx(int argc, char *argv[]);

int main(int argc, char *argv[]) {
    return tarnx(argc, argv);
}
