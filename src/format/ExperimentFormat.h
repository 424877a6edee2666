#pragma once

namespace velkor
{

// An experiment's folder, as velkor-experiment writes it and velkor-report
// reads it: the manifest, each run's log (and trace) and the samples of the
// machine's state taken beside each run.
//
//   experiment.json                 the manifest (keys below)
//   block-01-baseline.log           a run's console
//   block-01-baseline.trace.csv     its trace, with --trace
//   block-01-baseline.env.csv       the machine's state, once a second
//   experiment.json.reserve         room kept on the disk for the manifest's
//                                   last writing, while the experiment runs

inline constexpr char g_strManifestFile[] = "experiment.json";
inline constexpr char g_strReserveFile[] = "experiment.json.reserve";
inline constexpr int g_nManifestVersion = 1;

enum EArm
{
    kArmBaseline,
    kArmCandidate,
    kArmCount
};
inline constexpr const char* g_strArmNames[kArmCount] = {"baseline", "candidate"};

// The manifest's keys.
namespace manifest
{
inline constexpr char kSchemaVersion[] = "schema_version";
inline constexpr char kSeed[] = "seed";
inline constexpr char kBlocksPlanned[] = "blocks_planned";
inline constexpr char kOrders[] = "orders"; // per block, the arms in the order they ran
inline constexpr char kStop[] = "seconds";  // or kFrames: how each run ended
inline constexpr char kFrames[] = "frames";
inline constexpr char kWarmUpFrames[] = "warmup_frames"; // with kFrames: the first frames the analysis leaves out
inline constexpr char kLimit[] = "limit_seconds";  // with kFrames: SIGINT after this long nevertheless
inline constexpr char kGrace[] = "grace_seconds";  // after SIGINT, SIGKILL to the run's group after this long
// How the experiment ended; a manifest without it ended as nobody recorded
// (its runner was killed).
inline constexpr char kEnd[] = "end";
inline constexpr char kEndComplete[] = "complete";
inline constexpr char kEndInterrupted[] = "interrupted";
inline constexpr char kEndFailed[] = "failed";
inline constexpr char kEndDiskFull[] = "disk_full"; // the disk filled: the manifest holds the runs until then
// What the machine was told (its environment) and how it stood before the first block.
inline constexpr char kPreflight[] = "preflight";
inline constexpr char kWarnings[] = "warnings"; // of the preflight: what may disturb the runs, in words
inline constexpr char kHost[] = "host";
inline constexpr char kArms[] = "arms"; // per arm: its command and system block
inline constexpr char kCommand[] = "command";
inline constexpr char kProgram[] = "program";
inline constexpr char kArguments[] = "arguments";
inline constexpr char kEnvironment[] = "environment";
inline constexpr char kSystem[] = "system";
inline constexpr char kRuns[] = "runs";
inline constexpr char kBlock[] = "block";
inline constexpr char kArm[] = "arm";
inline constexpr char kLog[] = "log";
inline constexpr char kTrace[] = "trace";
inline constexpr char kSamples[] = "samples";
inline constexpr char kWallStart[] = "wall_start";
inline constexpr char kWallEnd[] = "wall_end";
inline constexpr char kMonotonicStart[] = "monotonic_start_s";
inline constexpr char kMonotonicEnd[] = "monotonic_end_s";
inline constexpr char kExitStatus[] = "exit_status";
inline constexpr char kInterrupted[] = "interrupted";
inline constexpr char kFailed[] = "failed";
inline constexpr char kKilled[] = "killed";          // ended by SIGKILL after its time and the grace period
inline constexpr char kStartError[] = "start_error"; // why the run could not start, or null
inline constexpr char kLimited[] = "limited";        // a run of frames stopped at its limit before its end
inline constexpr char kLost[] = "lost";              // ended with no exit status to be had
inline constexpr char kSamplesError[] = "samples_error"; // why its samples are not whole, or null
inline constexpr char kEnvironmentSummary[] = "environment_summary";
// The environment summary's keys; an absent source leaves its key null.
inline constexpr char kOtherCpuMean[] = "other_cpu_mean_percent";
inline constexpr char kOtherCpuBusyShare[] = "other_cpu_over_10_percent_share";
inline constexpr char kStealMax[] = "steal_max_percent";
inline constexpr char kFrequencyDrop[] = "frequency_drop_percent";
inline constexpr char kTemperatureRise[] = "temperature_rise_c";
} // namespace manifest

// The samples' columns: time since the run started, then shares of all the
// machine's CPUs in percent (busy on this machine, the run's own process and
// its X server, everything else; then steal, time the hypervisor gave to
// other guests, and I/O wait, neither counted as busy), runnable tasks, CPU pressure, available memory,
// the run's context switches so far; then, where they exist, each CPU's
// frequency and governor and each thermal zone's temperature. An empty value
// is a source this machine lacks.
inline constexpr char g_strSampleColumns[] =
    "time_s,cpu_percent,run_cpu_percent,other_cpu_percent,steal_percent,iowait_percent,runnable,"
    "cpu_pressure_percent,mem_available_mb,run_voluntary_switches,run_involuntary_switches";

} // namespace velkor
