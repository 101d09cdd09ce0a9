// The run-time's entry: one process a user job.
int main() { return 0; }
