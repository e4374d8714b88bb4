#pragma once
// FIT F2 with the keyboard chosen: the model's header, title, names and coefficients asked on
// the console. The entry point, readTmatrixFromKeyboard(bool& failed), is declared in
// fit/tmatrix_reader.h beside the file mode it shares enterTmatrix with.
#include "fit/tmatrix_reader.h"
