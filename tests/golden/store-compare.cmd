tests/golden/inputs
velkor-store add --store "$WORK/results.sqlite" --label arm=base base/ > /dev/null && velkor-store add --store "$WORK/results.sqlite" --label arm=cand cand/ > /dev/null && velkor-store compare --store "$WORK/results.sqlite" arm=base arm=cand
