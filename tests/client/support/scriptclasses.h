#pragma once

// The script classes of the world and the protocol, registered once per
// process. Each test program links one definition: the world's classes bare
// (the libraries below the game) or the whole client's bindings.
void registerScriptClasses();
