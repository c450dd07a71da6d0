// The emulated PC.
