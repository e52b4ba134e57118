using System;
using System.Runtime.InteropServices;

static class Quillon {
    [StructLayout(LayoutKind.Sequential)]
    public struct PackOptions {
        public uint Size, Flags;
        public long FixedTime;
        public IntPtr ExcludePatterns;
        public uint ExcludeCount, Threads;
        public IntPtr Progress, ProgressContext;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct ReportItem {
        public uint Size, Result, SystemError, EntryFlags;
        public IntPtr Path, EntryName, Message;   // UTF-8: Marshal.PtrToStringUTF8
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct ReportSummary {
        public uint Size, Result;
        public ulong EntriesDone, ItemCount, LeftOut;
        public IntPtr Message, TopLevelName;
    }

    const string Dll = "quillon_c.dll";
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern uint quillon_pack_options_init(ref PackOptions options);
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern uint quillon_pack([MarshalAs(UnmanagedType.LPUTF8Str)] string folder,
        [MarshalAs(UnmanagedType.LPUTF8Str)] string archive, ref PackOptions options, out IntPtr report);
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern uint quillon_report_get_summary(IntPtr report, ref ReportSummary summary);
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern uint quillon_report_get_item(IntPtr report, ulong index, ref ReportItem item);
    [DllImport(Dll, CallingConvention = CallingConvention.Cdecl)]
    public static extern uint quillon_report_free(IntPtr report);

    static void Main(string[] args) {
        var options = new PackOptions();
        quillon_pack_options_init(ref options);
        uint result = quillon_pack(args[0], args[1], ref options, out IntPtr report);
        var summary = new ReportSummary { Size = (uint)Marshal.SizeOf<ReportSummary>() };
        quillon_report_get_summary(report, ref summary);
        for (ulong i = 0; i < summary.ItemCount; ++i) {
            var item = new ReportItem { Size = (uint)Marshal.SizeOf<ReportItem>() };
            quillon_report_get_item(report, i, ref item);
            Console.Error.WriteLine($"{Marshal.PtrToStringUTF8(item.Path)}: {Marshal.PtrToStringUTF8(item.Message)}");
        }
        Console.WriteLine(Marshal.PtrToStringUTF8(summary.Message));
        quillon_report_free(report);
        Environment.Exit(result == 0 ? 0 : 1);
    }
}
