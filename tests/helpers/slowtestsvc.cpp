// testsvc.exe as a slow machine runs it: the same service, whose answer
// reaches the pipe 3 s after its start (as when the group's lookup waits on
// a domain controller).
#define TESTSVC_CONNECT_DELAY_MS 3000
#include "../../components/testsvc/testsvc.cpp"
