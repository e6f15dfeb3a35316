// The model hub fake of the engine tests, built into this program too.
#include "speech/local/FakeModelHub.cpp"
