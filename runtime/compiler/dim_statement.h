// The DIM statement recogniser.
#pragma once

// DIM item [, item]...: numeric items build 532 (one bound), 533 (two) or
// 600 (three or four); string items build 531 (length, element count).
int recognise_dim();
void register_dim_recogniser();
