// The game executable's entry.
#pragma once

int kvrMain(int argc, char** argv);
