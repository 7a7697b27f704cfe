#pragma once

#include <QString>

// True when a process mx.exe runs, or when the answer is in any doubt.
bool game_is_running();

// True when a process whose image name equals image_name (letter case ignored) is listed in
// proc_root, a process file system laid out like /proc; also true when proc_root can't be read.
// The image name is taken from a process's comm, its executable's name and its first argument's
// last path part ("/" or "\"), so a game run under Wine is found too.
bool process_image_running(const QString& image_name, const QString& proc_root = QStringLiteral("/proc"));
