namespace { int common_placeholder; }
