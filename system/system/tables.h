// The list sort that the table commands and the dos library's directory listings share.
#pragma once

namespace qv {

struct vmstateinfo;

// Sorts the raw list items lo..hi of the table at stack index t (absolute). cmp: the absolute stack index of
// a comparator function, or 0 for the interpreter's order. 0, ERR_SORTFUNC for a comparator that is not a
// consistent order, or an error of a comparison.
int SortTableRange(vmstateinfo *vm, int t, int cmp, int lo, int hi);

}  // namespace qv
