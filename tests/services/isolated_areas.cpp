// The service tests reach the identity caches (the product
// group's name and SID): every process of this program works in
// shared-memory areas of its own, so the machine's global area, which other
// test programs configure, is never attached from here.
#include "../ntutilx/private_areas.cpp"
