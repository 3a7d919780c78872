"""The tools around shardfall and lanternis: benchjob, which runs either program as an MPI job,
and benchrank, its wrapper of each rank (the entry points beside this package)."""
