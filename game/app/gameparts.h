// The registry's parts that live above it: CreateGame's game types, the
// online clients of its dispatch and its script functions.
#pragma once

// For every registry made afterwards; the program calls it once before it
// makes its registry, and so does every test or tool that makes one.
void InstallGameInfoParts();
