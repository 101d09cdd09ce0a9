#include "query/query_state.h"

QueryState& query_state() {
  static QueryState state;
  return state;
}

void query_reset() {
  QueryState& q = query_state();
  const int dict = q.dict_chan, keys = q.keys_chan, msg = q.msg_chan;
  q = QueryState{};
  // The channels are closed by the end of the compilation, never dropped here.
  q.dict_chan = dict;
  q.keys_chan = keys;
  q.msg_chan = msg;
}
