// The kernel library needs one source until its first real file lands.
