/* The layouts of the records that the tests' assembly fills or reads:
 * plain definitions, so that the assembly and the records' static_asserts
 * read the same offsets. */
#pragma once

/* ProbeCall (support/probe_call.h), filled by binding_probe_calls.S. */
#define PROBE_CALL_EXPECTED_ESP     0
#define PROBE_CALL_EXPECTED_RETURN  4
#define PROBE_CALL_ARGUMENTS_ESP    8
#define PROBE_CALL_ESP_AFTER        12
#define PROBE_CALL_RESULT           16
#define PROBE_CALL_BYTES            20

/* HandlerCallSeen (support/handler_call.h), filled by handler_calls.S. */
#define HANDLER_CALL_ESP_BEFORE     0
#define HANDLER_CALL_ESP_AFTER      4
#define HANDLER_CALL_EBX            8
#define HANDLER_CALL_ESI            12
#define HANDLER_CALL_EDI            16
#define HANDLER_CALL_EBP            20
#define HANDLER_CALL_BYTES          24

/* SehCatch (support/seh_frame.h), filled by seh_frame.S, and the fields of
 * the system's EXCEPTION_RECORD that it reads. */
#define SEH_CATCH_CODE              0
#define SEH_CATCH_ADDRESS           4
#define SEH_CATCH_BYTES             8
#define EXCEPTION_RECORD_CODE       0
#define EXCEPTION_RECORD_FLAGS      4
#define EXCEPTION_RECORD_ADDRESS    12

/* GuardedCallSeen (support/guarded_call.h), filled by guarded_calls.S: the
 * zone between the caller's frame and the handler's arguments, and the
 * canary at its foot. */
#define GUARDED_CALL_ESP_BEFORE     0
#define GUARDED_CALL_ESP_AFTER      4
#define GUARDED_CALL_EBX            8
#define GUARDED_CALL_ESI            12
#define GUARDED_CALL_EDI            16
#define GUARDED_CALL_EBP            20
#define GUARDED_CALL_CANARY_CHANGED 24
#define GUARDED_CALL_BYTES          28
#define GUARDED_CALL_ZONE           (2 * 1024 * 1024)
#define GUARDED_CALL_CANARY         256
