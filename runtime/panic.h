// The one fatal stop for broken invariants: "panic\n" on the console and status 101. It
// stands below everything else of the runtime (it makes its two kernel calls itself), so
// any module may stop through it without depending on the frame or the console.
#pragma once

[[noreturn]] void panic();
