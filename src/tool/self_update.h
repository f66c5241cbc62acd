// The installer's self-update: whether a newer installer should run in its place, its download
// and its start.
#pragma once

// True when the update service says the installer is to update itself.
bool IsNeedSelfUpdate();
// True when the newer installer has been downloaded.
bool Update();
// True when the newer installer has been started.
bool StartUpdatedInstaller();
