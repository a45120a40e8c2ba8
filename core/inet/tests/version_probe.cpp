// A program that does nothing; the tests read its version data.
int main() { return 0; }
