#include "window/rigbay.h"

void Rigbay::launch_game() {}
