#pragma once

// True when a process mx.exe runs, or when the answer is in any doubt.
bool game_is_running();
