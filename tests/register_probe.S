/* RegisterProbe, exported by name from this program, so that the routing
 * finds it in the main executable: it goes straight on to the host's
 * register probe (ordinal 20001, removes its two arguments), which records
 * the registers and the stack it finds on entry. */
        .text
        .globl  _RegisterProbe
_RegisterProbe:
        jmp     *__imp__Service20001

        .section .drectve
        .ascii  " -export:RegisterProbe"
