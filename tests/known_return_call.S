/* void CallFromKnownPlace(void (*entry)()): calls entry with nothing on the
 * stack but its return address, which is _KnownPlaceReturn, so that a test
 * can hold what the callee reports as its caller's return address against
 * the very address. */
        .text
        .globl  _CallFromKnownPlace
        .globl  _KnownPlaceReturn
_CallFromKnownPlace:
        call    *4(%esp)
_KnownPlaceReturn:
        ret
