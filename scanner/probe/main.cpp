// Passes the arguments to cpusurveyMain and returns its result as exit status.
int cpusurveyMain(int, char**); int main(int argc, char** argv) { return cpusurveyMain(argc, argv); }
