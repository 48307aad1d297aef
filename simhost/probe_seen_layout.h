/* The layout of SimProbeSeen (simhost/simhost.h), which simhost/probes.S
 * fills: plain definitions, so that the assembly and the record's
 * static_asserts read the same offsets. */
#pragma once

#define SIM_PROBE_SEEN_EAX             0
#define SIM_PROBE_SEEN_EBX             4
#define SIM_PROBE_SEEN_ECX             8
#define SIM_PROBE_SEEN_EDX             12
#define SIM_PROBE_SEEN_ESI             16
#define SIM_PROBE_SEEN_EDI             20
#define SIM_PROBE_SEEN_EBP             24
#define SIM_PROBE_SEEN_ESP             28
#define SIM_PROBE_SEEN_RETURN_ADDRESS  32
#define SIM_PROBE_SEEN_ARG1            36
#define SIM_PROBE_SEEN_ARG2            40
#define SIM_PROBE_SEEN_BYTES           44
