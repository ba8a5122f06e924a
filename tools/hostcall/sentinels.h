/* What the call thunk loads into the callee-saved registers before a call,
   so that a callee that does not keep one is seen, and the two words it
   puts just above the block, which the callee must not write.  Plain
   defines: call_thunk.S includes this file as well as hostcall.h. */
#pragma once

#define ZV3_SENTINEL_EBX 0x5EB05EB0
#define ZV3_SENTINEL_ESI 0x5E515E51
#define ZV3_SENTINEL_EDI 0x5ED15ED1
#define ZV3_SENTINEL_EBP 0x5EB95EB9
#define ZV3_GUARD_LOW 0x6A2D6A2D
#define ZV3_GUARD_HIGH 0xA2D6A2D6
