// Video output.
