// The simulated domain of the identity tests is this program's world too:
// its directory, its fixture and its private shared-memory areas.
#include "../ntutilx/sim_directory.cpp"
#include "../ntutilx/identity_fixture.cpp"
#include "../ntutilx/private_areas.cpp"
