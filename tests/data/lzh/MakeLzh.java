// Writes an LZH archive with the jLHA library (package libjlha-java):
//   java -cp /usr/share/java/jlha.jar MakeLzh.java OUT METHOD LEVEL NAME=FILE...
// METHOD is any method jLHA encodes (-lh0- -lh1- -lh4- ... -lzs- -lz5-),
// LEVEL the header level; names are stored in CP932, "NAME/" makes a folder.
import java.io.*;
import java.nio.file.*;
import java.util.*;
import jp.gr.java_conf.dangan.util.lha.*;

public class MakeLzh {
    public static void main(String[] args) throws Exception {
        Properties properties = LhaProperty.getProperties();
        properties.setProperty("lha.encoding", "MS932");
        Date stamp = new Date(1262347200000L); // 2010-01-01 12:00 UTC
        try (LhaOutputStream out = new LhaOutputStream(new FileOutputStream(args[0]), properties)) {
            for (int i = 3; i < args.length; ++i) {
                String[] pair = args[i].split("=", 2);
                LhaHeader header = new LhaHeader(pair[0].replace('/', File.separatorChar), stamp);
                header.setHeaderLevel(Integer.parseInt(args[2]));
                if (pair[0].endsWith("/")) {
                    header.setCompressMethod(CompressMethod.LHD);
                    out.putNextEntry(header);
                } else {
                    header.setCompressMethod(args[1]);
                    out.putNextEntry(header);
                    out.write(Files.readAllBytes(Paths.get(pair[1])));
                }
                out.closeEntry();
            }
        }
    }
}
