// Entry point of the Ondrel application.
int main() { return 0; }
