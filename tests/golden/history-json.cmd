tests/golden/inputs
velkor-store add --store "$WORK/results.sqlite" base/ cand/ > /dev/null && velkor-store history --store "$WORK/results.sqlite" --json -
