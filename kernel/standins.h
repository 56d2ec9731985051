// Stand-ins: services that one part of the player needs before the part that owns them is built.
// Each stand-in is the least that lets its caller run; the real service replaces it. Every stand-in in the
// code carries the comment "stand-in (kernel/standins.h)" and has one row here.
//
// | stand-in | where | does | replaced by |
// |----------|-------|------|-------------|
#pragma once
