// Entry point of VelmoraInstaller.exe.
int main() { return 0; }
