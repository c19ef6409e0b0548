// Platform: the stand-ins for operating-system services that Qt lacks; each lives in its own file.
