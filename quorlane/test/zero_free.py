"""The thresholds of a machine with 1024 MB in total and none of it free, shared by the tests
of both figure sources: (-w, -c, the status line, exit status)."""

CASES = [
    # A single value, a percentage and the tilde form take in 0 MB.
    ("200", "100", b"MEMORY CRITICAL - 0% free (0 MB out of 1024 MB) |memory=0MB;200;100;0;1024\n",
     2),
    ("10%", "5%", b"MEMORY CRITICAL - 0% free (0 MB out of 1024 MB) |memory=0MB;102;51;0;1024\n",
     2),
    ("~:200", "~:5%", b"MEMORY CRITICAL - 0% free (0 MB out of 1024 MB) "
                      b"|memory=0MB;200;51;0;1024\n", 2),
    # A threshold of 0 alerts below 0, never.
    ("200", "0", b"MEMORY WARNING - 0% free (0 MB out of 1024 MB) |memory=0MB;200;0;0;1024\n", 1),
    # Two-sided ranges keep their written lower bound, which 0 MB does not lie above.
    ("0:200", "0:100", b"MEMORY OK - 0% free (0 MB out of 1024 MB) |memory=0MB;200;100;0;1024\n",
     0),
    ("@0:200", "@0:100", b"MEMORY CRITICAL - 0% free (0 MB out of 1024 MB) "
                         b"|memory=0MB;201;101;0;1024\n", 2),
]
