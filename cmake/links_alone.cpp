// The program of a library's link check (see vtl_library): nothing runs it.
int main() { return 0; }
