#!/usr/bin/env bash
# Converts a list of files as a Slurm array job: task k of n takes every
# n-th path of the list, starting at the k-th, and converts its slice with
# one ssfcat batch on the task's cores.
#
#   sbatch --array=0-99 --cpus-per-task=8 scripts/slurm_convert.sh \
#          files.txt /shared/out --format csv --max-seconds 60
#
#   LIST     one path a line (SSF_LIST_NUL=1: NUL-separated, as find -print0)
#   OUTDIR   gets a folder per task, OUTDIR/<k>/, with the task's outputs
#            and its report.jsonl
#   the rest is passed to ssfcat (format, limits, --salvage, ...)
#
# A folder per task keeps outputs apart when two inputs of one name fall
# into different slices (within a slice ssfcat adds a suffix).  The slices
# depend only on the list and the number of tasks, so a task whose node
# failed is run again with sbatch --array=<k> and the same arguments: its
# outputs are replaced, other tasks' are untouched.  SSFCAT names the
# program (default: ssfcat on PATH).  Outside Slurm it is one task of one.
#SBATCH --job-name=ssfcat
#SBATCH --output=ssfcat-%A_%a.log
set -euo pipefail
case ${1:-} in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" | sed '$d'; exit 0 ;; esac

if [ $# -lt 2 ]; then
    echo "usage: slurm_convert.sh LIST OUTDIR [ssfcat options...]" >&2
    exit 2
fi
list=$1
outdir=$2
shift 2

ssfcat=${SSFCAT:-ssfcat}
tasks=${SLURM_ARRAY_TASK_COUNT:-1}
task=$(( ${SLURM_ARRAY_TASK_ID:-0} - ${SLURM_ARRAY_TASK_MIN:-0} ))
cores=${SLURM_CPUS_PER_TASK:-1}

# This task's paths.  A NUL-separated list is read with NUL and line end
# swapped, so awk sees one path a line even for names holding line ends
# (a path never holds NUL), and the slice is swapped back.
slice() {
    awk -v n="$tasks" -v k="$task" 'length($0) > 0 { if ((i++) % n == k) print }'
}
out="$outdir/$task"
mkdir -p "$out"
if [ "${SSF_LIST_NUL:-0}" = 1 ]; then
    tr '\0\n' '\n\0' < "$list" | slice | tr '\0\n' '\n\0' |
        "$ssfcat" --output-dir "$out" -j "$cores" --report "$out/report.jsonl" \
                  --files-from - -0 "$@"
else
    slice < "$list" |
        "$ssfcat" --output-dir "$out" -j "$cores" --report "$out/report.jsonl" \
                  --files-from - "$@"
fi
