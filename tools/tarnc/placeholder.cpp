namespace { int tarnc_placeholder; }
