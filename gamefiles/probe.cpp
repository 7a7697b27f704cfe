#include "gamefiles/probe.h"

// Placeholder until the probe lands: every doubt counts as running.
bool game_is_running()
{
    return true;
}
