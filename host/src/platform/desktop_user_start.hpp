// A launcher that its installer started with administrator rights (the player chose "Run as
// administrator" for the installer) runs as the user signed in to the desktop instead: elevated,
// its single-instance claim and its files would be out of reach of every later start by the
// player, and it would hear keys the player's own launcher cannot.
#pragma once

namespace zorv::platform {

// Called first at start. When the installer started this launcher with administrator rights,
// asks the desktop's shell to start the launcher again as the signed-in user and answers true:
// this start then ends. Otherwise answers false and this start runs on, also when the shell
// cannot be asked (no desktop shell to ask): the launcher then runs with the installer's rights,
// with a line on the error stream.
bool hand_start_to_desktop_user();

}  // namespace zorv::platform
