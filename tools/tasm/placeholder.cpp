namespace { int tasm_placeholder; }
