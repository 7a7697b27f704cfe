#pragma once
// The names of this program's own temporary files in the setups folder and beside the game config,
// and the removal of those that an interrupted write left behind.

#include <QString>

// A setup's temporary file: the setup's name and this ("race.txt.rigbay_tmp").
extern const QString SETUP_TMP_SUFFIX;
// The game config's temporary files: of a camera write, and of applying a setup.
extern const QString CONFIG_CAMERA_TMP;
extern const QString CONFIG_ACTIVE_TMP;

// Whether a name is one that a write in the setups folder gives its temporary file, in the plain
// form or the unique one (when a file of the plain name exists). Other names, such as
// "notes.rigbay_tmp.txt", are not.
bool is_setup_temporary_name(const QString& name);

// The same for the names beside the game config.
bool is_config_temporary_name(const QString& name);

// Removes the regular files of those names in SETUPS and beside CONFIG; never a link, a folder or
// anything else. Called at start-up, before any write of this process: a temporary file that is
// there then was left by a write that was cut off. One that can't be removed stays, unreported.
void remove_leftover_temporaries();
