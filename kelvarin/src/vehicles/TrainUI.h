// The train window. Stand-in until trains run: no train has a window.
#pragma once

// Raises the train's window or opens one; true when it was newly opened.
bool kvrTrainUIShow(void* train);
