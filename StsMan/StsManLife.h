// Internal: creation and deletion of the settings root at library attach and
// detach.
#pragma once

// Creates StsManRoot (empty name) if it does not exist.
void StsManInit();
// Deletes StsManRoot with every node and setting, then releases the crypt plug-in.
void StsManQuit();
