// The power plants drawn by the scene frame.
