// The records of the service registry, as they lie in its System V segment
// for every process of the framework (the broker and each component): 32-bit
// words in host order, every reference a byte offset from the segment's
// first byte, 0 for none. The layouts bind whatever takes the broker's place,
// so each record states its size and the offset of every field.
//
// The segment holds the 232-byte header, the static area of definitions
// (filled once by the broker's loader, never freed) and the block heap of
// the records that come and go while components run.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kLockPathMax = 128;

struct RegistryHeader {
  int32_t size;                  // segment size in bytes, set by its creator
  int32_t first_server;          // byte 4 is also the instance lists' lock
  int32_t last_server;
  int32_t app_name;              // offset of a text
  int32_t first_block;           // the heap's first block; its value is the heap lock's byte
  char lock_path[kLockPathMax];  // NUL-terminated
  int32_t lock_log;              // non-zero: every lock operation is traced
  int32_t start_time;            // seconds since the epoch: the base of the registry clock
  int32_t first_context;         // byte 156 is also the contexts' lock
  int32_t first_client_context;
  int32_t creator_word;          // the creator's; kept when the registry is formatted
  int32_t unused[16];
};
static_assert(sizeof(RegistryHeader) == 232);
static_assert(offsetof(RegistryHeader, first_server) == 4);
static_assert(offsetof(RegistryHeader, last_server) == 8);
static_assert(offsetof(RegistryHeader, app_name) == 12);
static_assert(offsetof(RegistryHeader, first_block) == 16);
static_assert(offsetof(RegistryHeader, lock_path) == 20);
static_assert(offsetof(RegistryHeader, lock_log) == 148);
static_assert(offsetof(RegistryHeader, start_time) == 152);
static_assert(offsetof(RegistryHeader, first_context) == 156);
static_assert(offsetof(RegistryHeader, first_client_context) == 160);
static_assert(offsetof(RegistryHeader, creator_word) == 164);

// A heap block's header; the payload follows it. The blocks form a circular
// list in address order.
struct HeapBlock {
  int32_t size;  // payload bytes: positive in use, negative free
  int32_t next;
  int32_t prev;
  int32_t unused;
};
static_assert(sizeof(HeapBlock) == 16);

struct ServerRecord {
  int32_t next;
  int32_t name;
  int32_t program;        // the component executable, or "*tcp" for a remote one
  int32_t nargs;
  int32_t first_arg;
  int32_t first_service;
  int32_t last_service;
  int32_t first_instance;
  int32_t first_request;
  int32_t max_instances;  // 0: no limit
  int32_t instances;
  int32_t started;
  int32_t queued;
  int32_t queue_ms;
  int32_t service_ms;
  int32_t last_start;
  int32_t first_conuse;
  int32_t control;        // the controlling context definition, 0 none
  int32_t idle_timeout;   // minutes
  int32_t min_instances;
};
static_assert(sizeof(ServerRecord) == 80);
static_assert(offsetof(ServerRecord, first_service) == 20);
static_assert(offsetof(ServerRecord, first_instance) == 28);
static_assert(offsetof(ServerRecord, max_instances) == 36);
static_assert(offsetof(ServerRecord, started) == 44);
static_assert(offsetof(ServerRecord, last_start) == 60);
static_assert(offsetof(ServerRecord, first_conuse) == 64);
static_assert(offsetof(ServerRecord, control) == 68);
static_assert(offsetof(ServerRecord, min_instances) == 76);

struct ServiceRecord {
  int32_t next;
  int32_t server;
  int32_t name;
  int32_t first_param;
  int32_t first_column;  // a data item
  int32_t started;
  int32_t queued;
  int32_t queue_ms;
  int32_t service_ms;
  int32_t last_start;
  int32_t sql_text;      // a string-store identifier
  int32_t sql_flags;
  int32_t max_rows;
  int32_t ncon_params;
  int32_t first_con_param;
  int32_t ncon_cols;
  int32_t first_con_col;
  int32_t zero;
};
static_assert(sizeof(ServiceRecord) == 72);
static_assert(offsetof(ServiceRecord, first_column) == 16);
static_assert(offsetof(ServiceRecord, sql_text) == 40);
static_assert(offsetof(ServiceRecord, max_rows) == 48);
static_assert(offsetof(ServiceRecord, first_con_col) == 64);
static_assert(offsetof(ServiceRecord, zero) == 68);

constexpr int32_t kSqlConLists = 0x10;  // the service has con parameters and columns

constexpr int32_t kParamItem = 1;
constexpr int32_t kParamRecord = 2;
constexpr int32_t kModeInput = 1;
constexpr int32_t kModeOutput = 2;
constexpr int32_t kModeHidden = 5;

struct ParamRecord {
  int32_t next;
  int32_t reference;  // given at creation, not read here
  int32_t first_meta;
  int32_t kind;       // kParamItem or kParamRecord
  int32_t name;       // a text, used for records
  int32_t item;       // the data item, or the first member parameter of a record
  int32_t mode;       // 1 input, 2 output, 5 hidden, any other input and output
  int32_t occurs;
};
static_assert(sizeof(ParamRecord) == 32);
static_assert(offsetof(ParamRecord, kind) == 12);
static_assert(offsetof(ParamRecord, item) == 20);
static_assert(offsetof(ParamRecord, mode) == 24);

struct MetaRecord {
  int32_t next;
  int32_t unused;
  int32_t text;
};
static_assert(sizeof(MetaRecord) == 12);

// The description of a parameter, column or context field. In the registry
// the name is a string-store identifier; an item in private memory holds the
// number of its name in the process's own table instead.
struct DataItem {
  int32_t next;
  int32_t name;
  int8_t type;  // 1 character, 2 to 4 numeric, 5 binary
  int8_t scale;
  int16_t precision;  // the width; 0 on a character or binary item: a blob
};
static_assert(sizeof(DataItem) == 12);
static_assert(offsetof(DataItem, type) == 8);
static_assert(offsetof(DataItem, scale) == 9);
static_assert(offsetof(DataItem, precision) == 10);

struct ArgRecord {
  int32_t next;
  int32_t text;
};
static_assert(sizeof(ArgRecord) == 8);

struct ContextDefinition {
  int32_t next;
  int32_t name;         // a text
  int32_t first_field;  // a data item
};
static_assert(sizeof(ContextDefinition) == 12);

struct ConuseRecord {
  int32_t next;
  int32_t definition;
};
static_assert(sizeof(ConuseRecord) == 8);

// One component process of a server, in the heap.
struct InstanceRecord {
  int32_t next;
  int32_t server;
  int32_t service;
  int32_t broker_pid;
  int32_t component_pid;    // 99998 for a remote component after it was stopped
  int32_t state;
  int32_t message;          // the message buffer of the current request or reply
  int32_t return_value;     // 0 normal, 2 stop after the reply, 100 more follows
  int32_t client_info;      // the broker's, for the completion callback
  int32_t mode;
  int32_t status;
  int32_t exit_saved;       // the exit-lock byte the component keeps while it finishes
  int32_t exit_previous;
  int32_t exit_current;
  int32_t client_id;
  int32_t wired;
  int32_t control_value;    // a message buffer
  int32_t last_time;
  int32_t async;
  int32_t broker_lock_word;
  int32_t component_lock_word;
  int32_t log_id;
  int32_t aps;
  int32_t context_client_id;
  int32_t unused[8];
  int32_t remote_handle;
  int32_t queue_ms;
};
static_assert(sizeof(InstanceRecord) == 136);
static_assert(offsetof(InstanceRecord, component_pid) == 16);
static_assert(offsetof(InstanceRecord, state) == 20);
static_assert(offsetof(InstanceRecord, message) == 24);
static_assert(offsetof(InstanceRecord, client_info) == 32);
static_assert(offsetof(InstanceRecord, mode) == 36);
static_assert(offsetof(InstanceRecord, exit_previous) == 48);
static_assert(offsetof(InstanceRecord, exit_current) == 52);
static_assert(offsetof(InstanceRecord, wired) == 60);
static_assert(offsetof(InstanceRecord, last_time) == 68);
static_assert(offsetof(InstanceRecord, log_id) == 84);
static_assert(offsetof(InstanceRecord, aps) == 88);
static_assert(offsetof(InstanceRecord, exit_saved) == 44);
static_assert(offsetof(InstanceRecord, client_id) == 56);
static_assert(offsetof(InstanceRecord, control_value) == 64);
static_assert(offsetof(InstanceRecord, broker_lock_word) == 76);
static_assert(offsetof(InstanceRecord, component_lock_word) == 80);
static_assert(offsetof(InstanceRecord, context_client_id) == 92);
static_assert(offsetof(InstanceRecord, remote_handle) == 128);
static_assert(offsetof(InstanceRecord, queue_ms) == 132);

// A client's call of a service, in the heap (zero-filled when made).
struct RequestRecord {
  int32_t next;         // of the same server; appended at the tail
  int32_t status;       // 0 new or cancelled before start, 1 queued, 2 handed to an instance, 3 cancelled while running
  int32_t service;
  int32_t instance;     // 0 while none
  int32_t pid;          // the process that made it (the broker)
  int32_t message;      // the message buffer of the request text
  int32_t client_info;  // the broker's
  int32_t queued_at;    // registry milliseconds
  int32_t client_id;
  int32_t async;
  int32_t aps;
  int32_t context_client_id;
};
static_assert(sizeof(RequestRecord) == 48);
static_assert(offsetof(RequestRecord, instance) == 12);
static_assert(offsetof(RequestRecord, message) == 20);
static_assert(offsetof(RequestRecord, queued_at) == 28);
static_assert(offsetof(RequestRecord, context_client_id) == 44);

struct ClientContextRecord {
  int32_t next;
  int32_t pid;
  int32_t client_id;
  int32_t definition;
  int32_t value;  // a message buffer, 0 none
  int32_t last_use;
};
static_assert(sizeof(ClientContextRecord) == 24);
static_assert(offsetof(ClientContextRecord, value) == 16);
static_assert(offsetof(ClientContextRecord, last_use) == 20);

// A message buffer: its length and the offset of its data, which follows it.
struct MessageBuffer {
  int32_t length;
  int32_t data;
};
static_assert(sizeof(MessageBuffer) == 8);
