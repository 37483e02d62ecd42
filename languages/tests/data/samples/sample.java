import java.util.Scanner;

// Reads a number and prints it doubled.
public class Sample {
    public static void main(String[] args) {
        int n = new Scanner(System.in).nextInt();
        if (n >= 0) {
            System.out.println(n + " * 2 = " + n * 2);
        }
    }
}
